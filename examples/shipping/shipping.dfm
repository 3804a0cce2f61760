object ShippingForm: TForm
  Caption = 'Shipping charges'
  object Brevia1: TBrevia
    Width = 794
    Height = 1123
    DataSet = Charges
    Font.Height = -13
    Font.Name = 'Arial'
    Page.PaperSize = A4
    Page.Values = (
      100.000000
      2970.000000
      100.000000
      2100.000000
      100.000000
      100.000000
      0.000000)
    ReportTitle = 'Shipping charges'
    Units = MM
    object PageHeader: TBVBand
      Size.Values = (
        220.000000
        1900.000000)
      BandType = rbPageHeader
      object Logo: TBVImage
        Size.Values = (
          150.000000
          0.000000
          0.000000
          300.000000)
        FileName = 'logo.svg'
        Proportional = True
      end
      object Title: TBVLabel
        Size.Values = (
          80.000000
          400.000000
          40.000000
          900.000000)
        Caption = 'Shipping charges'
        Font.Height = -24
        Font.Name = 'Arial'
        Font.Style = [fsBold]
        ParentFont = False
      end
    end
    object Detail: TBVBand
      Size.Values = (
        150.000000
        1900.000000)
      BandType = rbDetail
      object Code: TBVBarcode
        Size.Values = (
          120.000000
          0.000000
          15.000000
          550.000000)
        Symbology = bcCode128
        Expression = 'BOD'
        ModuleWidth = 0.3
      end
      object Item: TBVDBText
        Size.Values = (
          50.000000
          700.000000
          50.000000
          400.000000)
        DataSet = Charges
        DataField = 'BOD'
      end
      object Charge: TBVDBText
        Size.Values = (
          50.000000
          1300.000000
          50.000000
          400.000000)
        Alignment = taRightJustify
        AutoSize = False
        DataSet = Charges
        DataField = 'CHAG'
        Mask = '#,##0.00'
      end
    end
    object PageFooter: TBVBand
      Size.Values = (
        80.000000
        1900.000000)
      BandType = rbPageFooter
      object PageOfPages: TBVExpr
        Size.Values = (
          50.000000
          1300.000000
          20.000000
          600.000000)
        Alignment = taRightJustify
        AutoSize = False
        Expression = '''Page '' + STR(PAGENUMBER) + '' of '' + STR(PAGECOUNT)'
      end
    end
  end
  object Charges: TQuery
    DatabaseName = 'c:\t'
    SQL.Strings = (
      'select BOD, CHAG from mrast')
  end
end
