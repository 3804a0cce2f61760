object SalesForm: TForm
  object Sales: TQuery
    DatabaseName = '.'
    SQL.Strings = (
      'select * from sales')
  end
  object Brevia1: TBrevia
    DataSet = Sales
    Font.Height = -13
    Font.Name = 'Liberation Sans'
    Page.PaperSize = A4
    Page.Values = (
      100.000000
      2970.000000
      150.000000
      2100.000000
      150.000000
      150.000000
      0.000000)
    Units = MM
    object Title: TBVBand
      Size.Values = (
        120.000000
        1800.000000)
      BandType = rbTitle
      object TitleLabel: TBVLabel
        Font.Height = -24
        Font.Style = [fsBold]
        Size.Values = (
          90.000000
          0.000000
          0.000000
          1200.000000)
        Caption = 'Sales 2024'
      end
    end
    object Detail: TBVBand
      Size.Values = (
        50.000000
        1800.000000)
      BandType = rbDetail
      Enabled = False
    end
    object Summary: TBVBand
      Size.Values = (
        1450.000000
        1800.000000)
      BandType = rbSummary
      object QuarterChart: TBVChart
        Size.Values = (
          700.000000
          0.000000
          0.000000
          1100.000000)
        CategoryExpression = 'QUARTER'
        Series = <
          item
            Title = 'Online'
            ValueExpression = 'ONLINE'
          end
          item
            Title = 'Stores'
            ValueExpression = 'STORE'
          end>
        Title = 'Sales by quarter'
        AxisTitleX = 'Quarter'
        AxisTitleY = 'Sales (EUR)'
      end
      object RegionPie: TBVChart
        Size.Values = (
          700.000000
          1150.000000
          0.000000
          650.000000)
        ChartType = ctDoughnut
        CategoryExpression = 'REGION'
        Series = <
          item
            Title = 'Total'
            ValueExpression = 'ONLINE + STORE'
          end>
        Title = 'Share by region'
        Legend = lpBottom
      end
      object RegionTable: TBVCrossTab
        Size.Values = (
          60.000000
          0.000000
          780.000000
          1800.000000)
        RowExpression = 'REGION'
        ColumnExpression = 'QUARTER'
        ValueExpression = 'ONLINE + STORE'
        Mask = '#,##0'
        Caption = 'Region'
        HeaderFrame.DrawBottom = True
        CellFrame.DrawBottom = True
        CellFrame.Color = clSilver
      end
    end
  end
end
